namespace reflink_test {}
