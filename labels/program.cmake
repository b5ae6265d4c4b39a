# The labels program: its screens and flow over the engine and the shared criteria
# screen, the program, its screen flow tests and its run in a terminal.
brightpost_library(bp_labels
  SOURCES
    label_screens.cc
    labels_program.cc
  DEPS bp_labels_core bp_selection)

brightpost_program(labels SOURCES labels_main.cc DEPS bp_labels bp_main)

brightpost_test(labels_screens_test SOURCES labels_screens_test.cc DEPS bp_labels bp_testing)

brightpost_e2e_test(labels SCRIPT labels_e2e.sh TIMEOUT 120)
