namespace real_client_inject_test {}
