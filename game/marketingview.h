#pragma once

// Shows the marketing client's content pages in web views over the game's
// window: installs the web view and close button makers the content
// requests use, dims the game's picture under a shown unit and keeps the
// game's input from it (Escape closes the unit when its close button may
// show), pumps the web view's toolkit with the main run loop and keeps the
// client's interface orientation in step with the window. SIGUSR1 raises
// the memory warning, which empties the idle content views.
void installMarketingContentView();
