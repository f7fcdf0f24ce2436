#include "OrvaneEditor.h"

#include "engine/OrvaneProcessor.h"

void OrvaneEditor::refreshEffectPageTexts()
{
}
