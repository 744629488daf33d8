#!/usr/bin/env python3
"""The three windows as a screen reader meets them: the real ondavex
binary's accessible tree read over the accessibility bus with pyatspi.
Names, roles (windows as frames, the progress window as a modal dialog),
states, the minutes box's text, the radio group, the progress bar's value
at a step and the link with its address, which the Tab key reaches; then, during a step, every
control of the main and information windows disabled, and their press
actions (Start, Information, the link) refused: no second programme, no
information window over the progress window.

Usage: screen_reader.py ONDAVEX_BINARY ARTIFACT_DIR
Exit 77 (skip) when the test environment has no accessibility bus or display.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Display, fail  # noqa: E402
from screenreader import (  # noqa: E402
    INFO, MAIN, PROGRESS, Program, check, connect, program_env, wait_for)


def states(p, node):
    return sorted(n for n in ("ENABLED", "SENSITIVE", "FOCUSABLE", "FOCUSED", "MODAL",
                              "CHECKED", "SHOWING") if p.has(node, n))


def describe(p, root):
    """One line per node, as a screen reader would speak it."""
    lines = []
    for n in [root] + p.nodes(root):
        lines.append("%s '%s' [%s] %s" % (n.getRoleName(), n.name, ",".join(states(p, n)),
                                          n.description))
    return lines


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    binary, artifacts = sys.argv[1], sys.argv[2]
    bus, display = connect()
    os.makedirs(artifacts, exist_ok=True)
    # A link that opened despite the block would start no browser.
    env = program_env(bus, display, TONEGEN_SOUND="null", BROWSER="true")
    p = Program(binary, env, os.path.join(artifacts, "screen-reader.log"))
    trees = open(os.path.join(artifacts, "screen-reader-trees.txt"), "w")
    try:
        main_window = p.window(MAIN)
        trees.write("\n".join(describe(p, main_window)) + "\n\n")
        check(main_window.getRoleName() == "frame", "the main window is a frame")
        start = p.find(main_window, "PUSH_BUTTON", "Start virus killer")
        information = p.find(main_window, "PUSH_BUTTON", "Information")
        check(start is not None and information is not None, "both buttons are named")
        for b in (start, information):
            check(p.has(b, "ENABLED") and p.has(b, "SENSITIVE") and p.has(b, "FOCUSABLE"),
                  "'%s' is enabled and focusable" % b.name)
        check(p.has(information, "FOCUSED"), "Information has the focus at start")
        minutes = p.find(main_window, "TEXT", "Minutes per frequency")
        check(minutes is not None, "the minutes box is named")
        text = minutes.queryText()
        check(text.getText(0, -1) == "3", "the minutes box reads 3")
        square = p.find(main_window, "RADIO_BUTTON", "Square (default)")
        sine = p.find(main_window, "RADIO_BUTTON", "Sine")
        check(square is not None and sine is not None, "both waveforms are radio buttons")
        group = square.parent
        check(group.name == "Waveform" and sine.parent == group,
              "the radio buttons share the group 'Waveform'")
        check(p.has(square, "CHECKED") and not p.has(sine, "CHECKED"), "square is checked")
        minutes.queryEditableText().setTextContents("0")
        wait_for("the minutes box to read 0", lambda: text.getText(0, -1) == "0")

        # The information window, opened as a screen-reader user opens it.
        p.press(information)
        info = p.window(INFO)
        trees.write("\n".join(describe(p, info)) + "\n\n")
        check(info.getRoleName() == "frame", "the information window is a frame")
        link = p.find(info, "LINK")
        check(link is not None and link.name, "the maker's address is a link")
        check(link.description.startswith("https://") and link.name in link.description,
              "the link exposes its address (%s)" % link.description)
        check(p.has(link, "FOCUSABLE"), "the link is focusable")
        # The keyboard, through the window system: Tab leaves the text for the link.
        x = Display(display)
        info_id = x.find("^" + INFO + "$")
        x.activate(info_id)
        memo = p.find(info, "TEXT", "Information text")
        wait_for("the text to have the focus", lambda: p.has(memo, "FOCUSED"), 10)
        x.key("Tab")
        wait_for("Tab to reach the link", lambda: p.has(link, "FOCUSED"), 10)
        check(True, "Tab moves from the text to the link")

        # A step: the progress window, modal, and its bar at 5 %.
        p.press(start)
        progress = p.window(PROGRESS)
        trees.write("\n".join(describe(p, progress)) + "\n\n")
        check(progress.getRoleName() == "dialog", "the progress window is a dialog")
        check(p.has(progress, "MODAL"), "the progress window is modal")
        bar = p.find(progress, "PROGRESS_BAR")
        check(bar is not None and bar.name == "Programme progress", "the bar is named")
        check(bar.queryValue().currentValue == 5, "the bar reads 5 at the first step")
        frequency = p.find(progress, "LABEL", "9918 Hz.")
        check(frequency is not None, "the progress window names the frequency")
        stop = p.find(progress, "PUSH_BUTTON", "Stop")
        wait_for("Stop to take the focus", lambda: p.has(stop, "FOCUSED"), 10)

        # Everything else is blocked, for this client too.
        for window in (main_window, info):
            live = [n for n in p.nodes(window)
                    if n.getRoleName() not in ("label", "filler") and p.has(n, "ENABLED")]
            check(not live, "no control of '%s' is enabled during a step (%s)"
                  % (window.name, ", ".join(n.name for n in live)))
        # A disabled control may offer no action at all; any it offers must
        # do nothing.
        offered = [n.name for n in (start, information, link, start) if p.try_press(n)]
        print("press actions offered during a step: %s" % (offered or "none"))
        check(frequency.name == "9918 Hz." and bar.queryValue().currentValue == 5,
              "Start pressed during a step starts no second programme")
        check(p.shown(PROGRESS) and p.has(progress, "ACTIVE") and not p.has(info, "ACTIVE"),
              "Information pressed during a step opens nothing over the progress window")

        p.press(stop)
        wait_for("the second step", lambda: bar.queryValue().currentValue == 10)
        check(frequency.name == "9740 Hz.", "Stop moves on to the second frequency")
    finally:
        trees.close()
        rc = p.end()
    out = p.output()
    if "Recursive call" in out:
        fail("the progress window was shown again inside a step:\n" + out)
    if rc != 0:
        fail("ondavex ended with %s:\n%s" % (rc, out))
    print("passed: the windows read as a screen reader reads them, and a step blocks them")


if __name__ == "__main__":
    main()
