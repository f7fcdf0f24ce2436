#include "DialogOwner.h"

DialogOwner::~DialogOwner()
{
    *alive = false;
    closeAll();
}

void DialogOwner::show (std::unique_ptr<EditorDialog> window,
                        std::function<void (int, juce::AlertWindow&)> onResult)
{
    if (window == nullptr)
        return;

    auto* raw = window.get();
    windows.push_back (std::move (window));
    handlers.push_back (std::move (onResult));

    std::weak_ptr<bool> ownerAlive = alive;
    raw->enterModalState (true, juce::ModalCallbackFunction::create ([this, raw, ownerAlive] (int result)
    {
        // The modal manager calls back after the window left its modal state; the owner
        // may have been destroyed in between.
        if (auto flag = ownerAlive.lock(); flag != nullptr && *flag)
            finish (raw, result);
    }), false);
}

void DialogOwner::finish (juce::AlertWindow* window, int result)
{
    for (size_t i = 0; i < windows.size(); ++i)
    {
        if (windows[i].get() != window)
            continue;

        auto owned = std::move (windows[i]);
        auto handler = std::move (handlers[i]);
        windows.erase (windows.begin() + (std::ptrdiff_t) i);
        handlers.erase (handlers.begin() + (std::ptrdiff_t) i);

        owned->setVisible (false);

        if (handler)
            handler (result, *owned);

        // Deleted from a fresh message: the modal manager may still be unwinding the
        // callback that brought us here.
        juce::MessageManager::callAsync ([w = std::shared_ptr<EditorDialog> (owned.release())] {});
        return;
    }
}

void DialogOwner::closeAll()
{
    auto open = std::move (windows);
    windows.clear();
    handlers.clear();

    for (auto& window : open)
    {
        if (window->isCurrentlyModal (false))
            window->exitModalState (0);   // its callback finds nothing to finish
        window->setVisible (false);
    }

    open.clear();
}
