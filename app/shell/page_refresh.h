// After a change of language or text mode: every page of the root page's stack reads its texts
// again around the state it holds. The configuration host keeps its device, what it read of it
// and the page chosen in its menu, and the page made anew takes over the work in progress of the
// old one (KeepsWork); the settings page keeps its fields; the start page is made
// anew once it is shown and no card of it waits for its device (its cards then read their devices
// again). Other pages keep their texts until they are next opened: none of them is closed or made
// anew while it works.
#pragma once

class QWidget;

namespace quvo::app {

void refreshPageTexts(QWidget* root);

}  // namespace quvo::app
