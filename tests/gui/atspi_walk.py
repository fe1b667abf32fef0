#!/usr/bin/python3
"""Walks the AT-SPI tree of one running program as a screen reader sees it.

Usage: atspi_walk.py PID WINDOW-TITLE...
Fails (exit 1) when a named window is missing, or when any button, check box,
text field, combo box, progress bar, table, list or document in those windows
has no name, or when a label shows text but has no name.
"""
import sys
import time

import pyatspi

NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_CHECK_BOX: "check box",
    pyatspi.ROLE_TEXT: "field",
    pyatspi.ROLE_PASSWORD_TEXT: "field",
    pyatspi.ROLE_ENTRY: "field",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_PROGRESS_BAR: "bar",
    pyatspi.ROLE_TABLE: "table",
    pyatspi.ROLE_TREE_TABLE: "table",
    pyatspi.ROLE_LIST: "list",
    pyatspi.ROLE_LIST_BOX: "list",
    pyatspi.ROLE_DOCUMENT_FRAME: "document",
    pyatspi.ROLE_DOCUMENT_TEXT: "document",
}


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return ""


def find_app(pid, deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    return None


counts = {}


def walk(node, window, problems, depth=0):
    if depth > 40:
        return
    try:
        role = node.getRole()
        states = node.getState()
    except Exception:
        return
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    name = (node.name or "").strip()
    kind = NAMED_ROLES.get(role)
    where = f"{window}: {node.getRoleName()}"
    if kind and not name:
        problems.append(f"{where} without a name (text {text_of(node)[:40]!r})")
    if kind or role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC):
        counts[window] = counts.get(window, 0) + 1
    if role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC) and not name and text_of(node).strip():
        problems.append(f"{where} {text_of(node)[:40]!r} without a name")
    # A value with a caption is heard with it ("Номер заявки: 73637207 / 0").
    if role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC):
        for relation in node.getRelationSet():
            if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
                continue
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target.getRole() != pyatspi.ROLE_LABEL:
                    continue  # a frame around it, not its caption
                caption = (target.name or "").replace("&", "").strip()
                if caption and not name.startswith(caption):
                    problems.append(f"{where} {name!r} is not heard with its caption {caption!r}")
    # Table cells are the table's values: the table's name covers them.
    if role in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST):
        return
    for child in node:
        if child is not None:
            walk(child, window, problems, depth + 1)


def main():
    pid = int(sys.argv[1])
    wanted = sys.argv[2:]
    deadline = time.time() + 60
    app = find_app(pid, deadline)
    if app is None:
        print(f"no AT-SPI application with pid {pid}")
        return 1
    problems = []
    seen = set()
    while time.time() < deadline:
        seen = {w.name for w in app if w is not None}
        if all(t in seen for t in wanted):
            break
        time.sleep(0.2)
    for title in wanted:
        if title not in seen:
            problems.append(f"window {title!r} not found (seen: {sorted(seen)})")
    for window in app:
        if window is None or window.name not in wanted:
            continue
        walk(window, window.name, problems)
        print(f"walked {window.name!r}: {counts.get(window.name, 0)} controls and labels")
    for p in problems:
        print("PROBLEM:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
