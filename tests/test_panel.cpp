// The button panel through the mouse handlers: actions, update order and
// the tool buttons' interplay.
#include "editor_fixture.h"
