// A form that shows its own box: reported. A comment naming errorBox(ui) is not.
void render(Interaction& ui) {
    errorBox(ui, "Ошибка");
}
