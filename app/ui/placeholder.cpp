// The application's widgets live in subsystem folders beside this one.
namespace quorvex::gui {}
