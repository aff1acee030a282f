"""The end-to-end cases, a module to each subject. A case is a function
case_NAME(c) of a harness.Case, in the module of its subject; run_e2e.py
finds it there by NAME, and CMakeLists.txt's lists name it as a test."""
