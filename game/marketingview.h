#pragma once

// Shows the marketing client's content pages in web views over the game's
// window: installs the web view maker the content views use, pumps the web
// view's toolkit with the main run loop and keeps the client's interface
// orientation in step with the window.
void installMarketingContentView();
