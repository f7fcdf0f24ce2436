/*
 * Sorts mouse input on a knob into four actions: turning it, dragging the amount of its modulation
 * route, opening the menu and opening value entry. The route is not stored but looked up from the
 * route parameters at each use, so it follows changes made elsewhere. An amount drag does hold on
 * to its parameter from press to release, and that pointer tells the drag and release handlers to
 * keep the event from the base slider. The menu and the dialog finish later through callbacks,
 * which check that the knob still exists and then set its value as one host gesture.
 */
#include "EditableSlider.h"

#include "CustomLookAndFeel.h"

#include "engine/ParameterIds.h"

namespace
{
constexpr const char* sourcePrefix = "modSrc";
constexpr const char* amountPrefix = "modAmt";

enum ContextMenuItem
{
    // Item IDs start at 1 because JUCE reports 0 when a menu is dismissed without a choice.
    resetToDefaultItem = 1,
    enterValueItem = 2
};

enum ValueEntryButton
{
    cancelButton = 0,
    setButton = 1
};

/** A parameter's current plain value as an integer (choices give their index), read from
    the parameter itself, which is up to date while its listeners run. */
int plainIndex (const juce::AudioProcessorValueTreeState& apvts, const juce::String& parameterId)
{
    if (auto* parameter = apvts.getParameter (parameterId))
        return (int) parameter->convertFrom0to1 (parameter->getValue());

    // For a route's source, 0 means none, so a missing parameter makes its route count as unused.
    return 0;
}
} // namespace

EditableSlider::EditableSlider() = default;

EditableSlider::~EditableSlider()
{
    // A host keeps a parameter "touched" until its gesture ends, so an amount drag cut
    // short by closing the editor still ends it.
    if (amountDragParameter != nullptr)
        amountDragParameter->endChangeGesture();

    // The menu would stay on screen, acting on nothing, after its knob (and the editor
    // around it) closed. Only one menu shows at a time, so the one showing is this one.
    if (contextMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
}

//==============================================================================
void EditableSlider::setParameterAsGesture (juce::AudioProcessorValueTreeState& parameters,
                                            const juce::String& parameterId, float plainValue)
{
    if (auto* parameter = parameters.getParameter (parameterId))
    {
        parameter->beginChangeGesture();
        // Hosts exchange normalised values, so the plain value is converted to 0..1 first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

int EditableSlider::findRouteNumber() const
{
    if (apvts == nullptr || modDestination < 1)
        return 0;

    // Route numbers start at 1 while the ID arrays start at 0. If routes 1 and 3 both have a
    // source and lead to this knob, the result is 1, and route 3 is out of reach from the knob
    // until route 1 is cleared or redirected.
    for (int route = 1; route <= paramIds::numModRoutes; ++route)
        if (plainIndex (*apvts, paramIds::modSrc[route - 1]) != 0
            && plainIndex (*apvts, paramIds::modDst[route - 1]) == modDestination)
            return route;

    return 0;
}

juce::RangedAudioParameter* EditableSlider::findModRoute (const juce::String& prefix) const
{
    const auto route = findRouteNumber();
    // A route number above 0 also proves that `apvts` is set, since findRouteNumber returns 0
    // without it.
    return route > 0 ? apvts->getParameter (prefix + juce::String (route)) : nullptr;
}

bool EditableSlider::isInCorner (juce::Point<int> position) const noexcept
{
    // On a knob 60 pixels wide this accepts x 44 to 59 and y 0 to 15.
    return position.x >= getWidth() - cornerSizePixels && position.x < getWidth()
        && position.y >= 0 && position.y < cornerSizePixels;
}

//==============================================================================
void EditableSlider::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (isInCorner (e.getPosition()) && findRouteNumber() > 0 ? juce::MouseCursor::UpDownResizeCursor
                                                                           : juce::MouseCursor::NormalCursor);
    juce::Slider::mouseMove (e);
}

void EditableSlider::mouseDown (const juce::MouseEvent& e)
{
    // Tested first, so a right click opens the menu even on the route handle.
    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }

    if (isInCorner (e.getPosition()) && findRouteNumber() > 0)
    {
        // The first press of a double click already started (and its release ended) a drag.
        if (e.getNumberOfClicks() >= 2)
            return;

        if (auto* amount = findModRoute (amountPrefix))
        {
            // The parameter found at the press is kept for the whole drag, so a route change
            // midway cannot send the rest of the gesture to another parameter.
            amountDragParameter = amount;
            amount->beginChangeGesture();
            dragStartAmount = amount->convertFrom0to1 (amount->getValue());
            dragStartY = e.position.y;
        }

        return;
    }

    if (e.mods.isCtrlDown())
    {
        showValueEntry();
        return;
    }

    juce::Slider::mouseDown (e);
}

void EditableSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (amountDragParameter != nullptr)
    {
        const auto span = e.mods.isShiftDown() ? fineAmountDragSpan : amountDragSpan;
        // Y grows downwards, so moving up raises the amount. From 0.25, 30 pixels up gives 0.25 +
        // 30 * 2 / 150 = 0.65, or 0.33 with Shift. The distance counts from the press, not the
        // last event, so pressing Shift midway rescales the whole movement.
        const auto amount = juce::jlimit (-1.0f, 1.0f, dragStartAmount + (dragStartY - e.position.y) * span / amountDragPixels);
        amountDragParameter->setValueNotifyingHost (amountDragParameter->convertTo0to1 (amount));
        getProperties().set (propertyKeys::modAmount, (double) amount);
        repaint();
        return;
    }

    if (e.mods.isCtrlDown())
        return;

    juce::Slider::mouseDrag (e);
}

void EditableSlider::mouseUp (const juce::MouseEvent& e)
{
    if (amountDragParameter != nullptr)
    {
        amountDragParameter->endChangeGesture();
        // Cleared so that the destructor does not end the same gesture again.
        amountDragParameter = nullptr;
        return;
    }

    juce::Slider::mouseUp (e);
}

void EditableSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isInCorner (e.getPosition()) && findRouteNumber() > 0)
    {
        // The route keeps its destination and amount; only its source goes.
        if (auto* source = findModRoute (sourcePrefix))
            setParameterAsGesture (*apvts, source->getParameterID(), 0.0f);

        return;
    }

    juce::Slider::mouseDoubleClick (e);
}

//==============================================================================
bool EditableSlider::isInterestedInDragSource (const SourceDetails& details)
{
    return onModSourceDropped != nullptr && details.description.toString().isNotEmpty();
}

void EditableSlider::itemDragEnter (const SourceDetails&)
{
    getProperties().set (propertyKeys::dropHover, true);
    repaint();
}

void EditableSlider::itemDragExit (const SourceDetails&)
{
    getProperties().remove (propertyKeys::dropHover);
    repaint();
}

void EditableSlider::itemDropped (const SourceDetails& details)
{
    // JUCE calls no itemDragExit for a drop, so the hover mark has to be removed here too.
    getProperties().remove (propertyKeys::dropHover);
    repaint();

    if (onModSourceDropped != nullptr)
        onModSourceDropped (details.description.toString());
}

//==============================================================================
void EditableSlider::setValueAsGesture (double newValue)
{
    const ScopedDragNotification gesture (*this);
    // The notification is synchronous so that the attachment passes the value on before the scoped
    // gesture ends.
    setValue (newValue, juce::sendNotificationSync);
}

void EditableSlider::showContextMenu()
{
    // The callback, deleted after the menu's window, keeps the look and feel alive as long.
    SharedLookAndFeel menuLookAndFeel;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel.get());
    menu.addItem (resetToDefaultItem, "Reset to default");
    menu.addItem (enterValueItem, "Enter value...");

    contextMenuOpen = true;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [knob = juce::Component::SafePointer<EditableSlider> (this), menuLookAndFeel] (int result)
    {
        if (knob == nullptr)
            return;

        // Cleared on a dismissal as well; a flag left set would make the destructor close some
        // other component's menu.
        knob->contextMenuOpen = false;

        if (result == resetToDefaultItem)
            knob->setValueAsGesture (knob->getDoubleClickReturnValue());
        else if (result == enterValueItem)
            knob->showValueEntry();
    });
}

void EditableSlider::showValueEntry()
{
    if (dialogs == nullptr)
        return;

    auto window = std::make_unique<EditorDialog> (getName().isNotEmpty() ? getName() : juce::String ("Enter value"),
                                                juce::String(), juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("value", getTextFromValue (getValue()));
    window->addButton ("Set", setButton);
    window->addButton ("Cancel", cancelButton);

    dialogs->show (std::move (window),
                   [knob = juce::Component::SafePointer<EditableSlider> (this)] (int result, juce::AlertWindow& shown)
    {
        // Read here because the window is deleted once this handler returns.
        const auto text = shown.getTextEditorContents ("value");

        if (result == setButton && knob != nullptr)
            knob->setValueAsGesture (knob->getValueFromText (text));
    });
}
