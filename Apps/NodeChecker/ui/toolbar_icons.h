#pragma once
// The pictures of the four toolbar buttons (the image list imgMain).
#include <QIcon>
#include <QString>

namespace nodechecker {

// By button key: "Copy", "Find", "Stop", "View All".
QIcon ToolbarIcon(const QString& key);

}  // namespace nodechecker
