#include "display_loss.h"

#include <QString>
#include <QtGlobal>

namespace dov {
namespace {

std::function<void()> g_onLost;
QtMessageHandler g_previous = nullptr;

void OnMessage(QtMsgType type, const QMessageLogContext& context,
               const QString& message) {
  if (g_previous != nullptr) g_previous(type, context, message);
  if (g_onLost && message.startsWith(u"The X11 connection broke")) {
    std::function<void()> onLost;
    onLost.swap(g_onLost);
    onLost();
  }
}

}  // namespace

void WatchForDisplayLoss(std::function<void()> onLost) {
  g_onLost = std::move(onLost);
  g_previous = qInstallMessageHandler(OnMessage);
}

}  // namespace dov
