#pragma once

// Gives every processor in this process the plug-in's editor.
void installEditorFactory();
