namespace link_staging_test {}
