// The resource library needs one object of its own; the resources themselves are compiled in by
// qt_add_resources and registered at start-up by the objects it links.
namespace tessaron::resources {
int anchor = 0;
}
