// The user-interface library; its parts live in app/, viewer/, datafile/, export/.
namespace turnsight_ui_anchor {
int Anchor() {
  return 0;
}
}  // namespace turnsight_ui_anchor
