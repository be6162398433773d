#include "platform/terminationsignals.h"

// A Windows GUI program gets none of these signals: logging off or ending
// it from the Task Manager asks its window to close, as Qt already handles.
void closeOnTerminationSignals(QWidget *) { }
