# The layer check on small trees: each kind of upward include is found and named, what the order
# allows passes.
#
#   cmake -DCHECK=<scripts/check-layers.cmake> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake

set(failures "")

# layer_case(<name> <expected> <file>...): a tree of the files, each "<path>" or "<path>:<included>"
# (a path given twice gets both includes). <expected> is PASS, or a regular expression the check's
# report must match when it fails.
function(layer_case name expected)
  set(root "${WORK_DIR}/${name}")
  file(REMOVE_RECURSE "${root}")
  foreach(entry ${ARGN})
    string(REGEX REPLACE ":.*" "" path "${entry}")
    file(APPEND "${root}/${path}" "")
    if(entry MATCHES ":(.+)$")
      file(APPEND "${root}/${path}" "#include \"${CMAKE_MATCH_1}\"\n")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DAPP_DIR=${root} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "PASS")
    if(NOT result EQUAL 0)
      list(APPEND failures "${name}: refused an allowed tree:\n${out}")
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${name}: passed")
  elseif(NOT out MATCHES "${expected}")
    list(APPEND failures "${name}: the report does not name the fault (${expected}):\n${out}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

layer_case(page_reaches_the_shell "app/widgets/a/page.cpp \\(widgets\\) includes shell/console.h of the higher layer shell"
  "widgets/a/page.cpp:shell/console.h" "shell/console.h")
layer_case(logic_reaches_a_page "app/utilitys/t/logic.cpp \\(utilitys\\) includes widgets/common/popups.h"
  "utilitys/t/logic.cpp:widgets/common/popups.h" "widgets/common/popups.h")
layer_case(texts_reach_the_logic "app/l10n/texts.cpp \\(l10n\\) includes utilitys/error_text.h"
  "l10n/texts.cpp:utilitys/error_text.h" "utilitys/error_text.h")
layer_case(theme_reaches_a_page "app/themes.cpp \\(themes\\) includes widgets/common/style.h"
  "themes.cpp:widgets/common/style.h" "widgets/common/style.h")
layer_case(settings_reach_the_themes "app/app_settings.cpp \\(app_settings\\) includes themes.h"
  "app_settings.cpp:themes.h" "themes.h")
layer_case(base_reaches_the_bridge "app/base/log.cpp \\(base\\) includes bridge/modules.h"
  "base/log.cpp:bridge/modules.h" "bridge/modules.h")
layer_case(a_climbing_path_is_resolved "app/widgets/a/page.cpp \\(widgets\\) includes ../../shell/window.h"
  "widgets/a/page.cpp:../../shell/window.h" "shell/window.h")
layer_case(a_folder_outside_the_order "app/extra/x.cpp belongs to no layer" "extra/x.cpp")
layer_case(every_fault_is_listed "2 include\\(s\\).*popups.h.*console.h"
  "utilitys/a.cpp:widgets/popups.h" "utilitys/a.cpp:shell/console.h" "widgets/popups.h" "shell/console.h")

layer_case(downward_and_beside_pass PASS
  "main.cpp:shell/window.h"
  "shell/window.h:widgets/common/popups.h" "shell/window.h:console.h" "shell/console.h"
  "widgets/common/popups.h:utilitys/state/app_state.h" "widgets/common/popups.h:widgets/other/b.h"
  "widgets/other/b.h"
  "utilitys/state/app_state.h:themes.h" "utilitys/state/app_state.h:assets/icons.h" "assets/icons.h"
  "themes.h:app_settings.h" "app_settings.h:l10n/app_l10n.h" "l10n/app_l10n.h:bridge/modules.h"
  "bridge/modules.h:base/console.h" "bridge/modules.h:quvo/boundary.h" "base/console.h")
layer_case(tests_include_anything PASS "tests/shell/window_test.cpp:shell/window.h" "shell/window.h"
  "tests/support/fixture.h:widgets/page.h" "widgets/page.h")

if(failures)
  string(REPLACE ";" "\n" listed "${failures}")
  message(FATAL_ERROR "${listed}")
endif()
