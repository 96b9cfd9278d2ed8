# make run   : install the packages, build, start the application on the simulated demo devices
# make run-device : the same on the computer's own HID devices
# make install-udev / make uninstall-udev : (as root) add or remove the udev rule that lets the
#              logged-in user open the devices' HID nodes; make check-udev says when it is missing
# make test  : install the packages, build, run every test (plus a sanitizer build of the library)
# make test-asan-app : build the application and its tests with AddressSanitizer and
#              UndefinedBehaviorSanitizer and run them (not part of `make test`, see README.md)
# make bench : build and run the benchmarks
BUILD      ?= build
ASAN_BUILD ?= build-asan
ASAN_APP_BUILD ?= build-asan-app
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: deps configure build run run-device install-udev uninstall-udev check-udev test test-main test-main-run test-checks test-asan test-asan-app test-tsan fuzz bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The device profile of `make run` (QUVO_HIDSIM_PROFILE); the demo devices unless given.
PROFILE    ?= $(CURDIR)/hidsim/profiles/demo.json

run: build
	QUVO_CORE_LIB_DIR=$(CURDIR)/$(BUILD)/lib QUVO_HIDAPI_LIBRARY=$(CURDIR)/$(BUILD)/lib/libquvo_hidsim.so \
	  QUVO_HIDSIM_PROFILE=$(PROFILE) $(BUILD)/bin/quvo_driver

run-device: build
	@$(MAKE) --no-print-directory check-udev
	QUVO_CORE_LIB_DIR=$(CURDIR)/$(BUILD)/lib $(BUILD)/bin/quvo_driver

# The udev rule that tags the devices' hidraw nodes for the logged-in user (uaccess). Only these
# targets need root, and they build nothing. DESTDIR stages the file without reloading udev.
UDEV_RULE      := packaging/70-quvo.rules
UDEV_RULES_DIR ?= /etc/udev/rules.d
UDEV_TARGET     = $(DESTDIR)$(UDEV_RULES_DIR)/$(notdir $(UDEV_RULE))
# Reloads the rules and applies them again to the hidraw nodes present.
UDEV_RELOAD = if [ -n "$(DESTDIR)" ]; then echo "Staged under DESTDIR: udev not reloaded"; \
	elif ! command -v udevadm >/dev/null; then echo "udevadm not found: the rule applies when the device is plugged in again" >&2; \
	elif udevadm control --reload && udevadm trigger --subsystem-match=hidraw --action=change; then \
	  echo "Reloaded udev (udevadm control --reload) and applied the rules to the hidraw nodes (udevadm trigger)"; \
	else echo "udevadm could not reload the rules: they apply when the device is plugged in again" >&2; fi

install-udev:
	@install -D -m 0644 $(UDEV_RULE) $(UDEV_TARGET) 2>/dev/null || \
	  { echo "Cannot write $(UDEV_TARGET): run sudo make install-udev" >&2; exit 1; }; \
	echo "Installed $(UDEV_TARGET)"; $(UDEV_RELOAD)

uninstall-udev:
	@if [ ! -e $(UDEV_TARGET) ]; then echo "$(UDEV_TARGET) is not installed: nothing removed"; \
	elif rm -f $(UDEV_TARGET) 2>/dev/null && [ ! -e $(UDEV_TARGET) ]; then \
	  echo "Removed $(UDEV_TARGET)"; $(UDEV_RELOAD); \
	else echo "Cannot remove $(UDEV_TARGET): run sudo make uninstall-udev" >&2; exit 1; fi

check-udev:
	@for dir in $(UDEV_RULES_DIR) /usr/lib/udev/rules.d /lib/udev/rules.d; do \
	  [ -e $$dir/$(notdir $(UDEV_RULE)) ] && exit 0; done; \
	  echo "The udev rule $(notdir $(UDEV_RULE)) is not installed, so the devices may not open for this user: run sudo make install-udev"

test-main: build
	@$(MAKE) --no-print-directory test-main-run

test-main-run:
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUVO_SANITIZE=address,undefined \
	  -DQUVO_BUILD_APP=OFF -DQUVO_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The application's tests under AddressSanitizer and UndefinedBehaviorSanitizer; Qt itself is not
# instrumented, its own leaks are suppressed (scripts/lsan-qt.supp).
test-asan-app: deps
	@cmake -S . -B $(ASAN_APP_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUVO_SANITIZE=address,undefined \
	  -DQUVO_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_APP_BUILD) -j $(JOBS) --target quvo_app_tests
	cd $(ASAN_APP_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-qt.supp \
	  UBSAN_OPTIONS=print_stacktrace=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -R '^app\.'

# ThreadSanitizer build of the HID registry, request stress and run time tests only (they call no
# row of the bridge, so the library is built without them).
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUVO_SANITIZE=thread \
	  -DQUVO_BUILD_APP=OFF -DQUVO_BUILD_BENCH=OFF -DQUVO_BRIDGE_ROWS=OFF -DQUVO_TEST_FILTER='^(hid_registry_test|request_faults_test|runtime_test)$$' >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target hid_registry_test request_faults_test runtime_test
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R '^core\.(hid_registry_test|request_faults_test|runtime_test)$$'

fuzz: deps
	@scripts/run-fuzz

# The main tests spend most of their time waiting for the simulated devices and the windows: the
# sanitizer builds and the fuzz targets are built and run meanwhile, one after the other and at a
# lower priority, so that the cores stay busy and the tests still have them when they need them.
test: build
	@$(MAKE) --no-print-directory -j2 --output-sync=line test-main-run test-checks

test-checks:
	@nice -n 10 sh -c '$(MAKE) --no-print-directory test-asan && $(MAKE) --no-print-directory test-tsan && $(MAKE) --no-print-directory fuzz'

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2; done; true

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(ASAN_APP_BUILD) $(TSAN_BUILD) build-fuzz
