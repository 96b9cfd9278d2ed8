// The localization scope of the application's root window. Every object of the application
// belongs to it, also one that lies in no window yet (a page being built before it is placed):
// L10nScope::find answers it for any object outside every other scope.
#pragma once

namespace quvo::app::l10n {

class L10nScope;

// None until the root window set it, and again once that scope is gone.
L10nScope* applicationScope();
void setApplicationScope(L10nScope* scope);

}  // namespace quvo::app::l10n
