/*
 * Installs a Qt message handler that passes each message on to the previously installed handler
 * and runs the stored callback on the first message saying the X11 connection broke. The
 * constructor stores the callback and installs the handler; the destructor restores the previous
 * handler and drops the callback.
 */
#include "display_loss.h"

#include <QString>
#include <QtGlobal>
#include <mutex>

namespace dov {
namespace {

// Messages come from any of Qt's threads; the watch is made and ended on the
// UI thread.
std::mutex g_mutex;
std::function<void()> g_onLost;
QtMessageHandler g_previous = nullptr;

void OnMessage(QtMsgType type, const QMessageLogContext& context,
               const QString& message) {
  QtMessageHandler previous = nullptr;
  std::function<void()> onLost;
  {
    const std::lock_guard lock(g_mutex);
    previous = g_previous;
    if (g_onLost && message.startsWith(u"The X11 connection broke")) {
      // Swapping leaves g_onLost empty, so later copies of the message call nothing.
      onLost.swap(g_onLost);
    }
  }
  if (previous != nullptr) previous(type, context, message);
  if (onLost) onLost();
}

}  // namespace

TDisplayLossWatch::TDisplayLossWatch(std::function<void()> onLost) {
  const std::lock_guard lock(g_mutex);
  g_onLost = std::move(onLost);
  g_previous = qInstallMessageHandler(OnMessage);
}

TDisplayLossWatch::~TDisplayLossWatch() {
  const std::lock_guard lock(g_mutex);
  qInstallMessageHandler(g_previous);
  g_previous = nullptr;
  g_onLost = nullptr;
}

}  // namespace dov
