namespace link_tree_test {}
