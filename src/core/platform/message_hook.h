// Message boxes raised deep in the core: the GUI installs a hook that shows a
// message box; without one the text goes to stderr.
#pragma once
#include <functional>
#include <string>

enum class MessageIcon { Error, Warning, Information };

using MessageHook =
    std::function<void(const std::string& text, const std::string& caption, MessageIcon icon)>;

// Installs the hook and returns the previous one.
MessageHook SetMessageHook(MessageHook hook);
void ShowMessage(const std::string& text, const std::string& caption = "Turnsight",
                 MessageIcon icon = MessageIcon::Error);
