// The command speaks: allowed.
void run(Interaction& ui) {
    ui.message(MessageKind::Error, "Ошибка", "text");
    infoBox(ui, "Готово");
}
