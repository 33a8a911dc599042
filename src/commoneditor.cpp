// The editor camera shared by both content editors.
#include "commoneditor.h"
