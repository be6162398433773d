#include "tavilonwindow.h"

#include <QLineEdit>

// As if pasted over what the field held: Undo brings that back. Nothing
// starts; a download that runs goes on with the URL it was given.
void TavilonWindow::takeUrl(const QString &url)
{
    urlEdit->selectAll();
    urlEdit->insert(url);
}
