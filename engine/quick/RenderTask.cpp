/*
 * Defines the render task's destructor, which adds no cleanup of its own.
 */
#include "RenderTask.h"

RenderTask::~RenderTask() = default;
