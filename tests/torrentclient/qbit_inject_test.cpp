namespace qbit_inject_test {}
