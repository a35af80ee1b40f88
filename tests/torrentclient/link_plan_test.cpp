namespace link_plan_test {}
