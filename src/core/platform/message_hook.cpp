/*
 * Keeps one process-wide hook, made on first use; ShowMessage passes messages to it when one is
 * set and otherwise prints caption and text to stderr.
 */
#include "core/platform/message_hook.h"

#include <cstdio>
#include <utility>

namespace {
MessageHook& Hook() {
  static MessageHook hook;
  return hook;
}
}  // namespace

MessageHook SetMessageHook(MessageHook hook) {
  return std::exchange(Hook(), std::move(hook));
}

void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (Hook()) {
    Hook()(text, caption, icon);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}
