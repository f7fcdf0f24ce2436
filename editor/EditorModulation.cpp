#include "OrvaneEditor.h"

#include "engine/OrvaneProcessor.h"

void OrvaneEditor::setUpModulationControls()
{
}

void OrvaneEditor::layoutModulationPage (int)
{
}

void OrvaneEditor::refreshModulationDisplays()
{
}
