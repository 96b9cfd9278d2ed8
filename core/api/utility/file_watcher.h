#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quvo::utility {

// The application's text callback: called with the whole text of the watched file.
using FileTextCallback = std::function<void(const std::string&)>;

// Watches one file and hands its new text to the callback on every change (a write, a change of
// its metadata, a rename onto or away from its name). The folder of the file is watched, so that
// a save by rename is seen. A text that cannot be read or is not UTF-8 is skipped. Every delivery
// runs on a thread of its own. A later call replaces the subscription: from then on no change
// reaches the old callback. While the file (or its folder) is missing the watch is retried.
// A path that names a folder (or ends in "/") watches everything below it: a change of any file
// there delivers that file's text.
void sub_file_change(const std::string& path, std::shared_ptr<FileTextCallback> callback);

}  // namespace quvo::utility
