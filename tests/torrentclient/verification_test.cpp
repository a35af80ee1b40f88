namespace verification_test {}
