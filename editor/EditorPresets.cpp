#include "OrvaneEditor.h"

#include "engine/OrvaneProcessor.h"

void OrvaneEditor::showPresetBrowser()
{
}

void OrvaneEditor::showSavePresetDialog()
{
}

void OrvaneEditor::startUpdateCheck()
{
}

void OrvaneEditor::openDownloadPage()
{
}
