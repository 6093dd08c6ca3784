#pragma once

// Registers the program's QML modules (VelloxItem, com.quillfield.util, .types, .models, .viewcontrollers,
// .controllers and the main window's LumoraDesktop) by calling each module's generated registration, which
// also keeps the module's static library linked into the program; then registers the meta-type "RenderTask".
void registerLumoraQmlTypes();
