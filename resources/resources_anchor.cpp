// Anchors the resource bundle in its own library.
namespace tolkaro { int resourcesAnchor() { return 0; } }
