// GUI widgets: buttons, edit boxes, range controls, lists, context menus and dialogs.
#include "gui.h"
