#pragma once

// The toolkit's widgets beyond the base: keeps the classes that only data
// files name in the program and installs the hooks the base classes wait for.
struct uiWidgetKit {
    static void s_installHooks();
};
