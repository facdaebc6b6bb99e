// The preview's headings, task boxes and images as accessible elements
// (PreviewAccessibility lists them). They are served as children of the
// preview's viewport, which Qt lists as a child of the text browser: the
// browser keeps its own text interface, and a screen reader meets the
// elements inside it. A task box's toggle and press actions tick it.
#pragma once

namespace quillet::app {

// Installs the accessibility factory that serves the elements; once is
// enough, a second call does nothing.
void installPreviewAccessibility();

} // namespace quillet::app
