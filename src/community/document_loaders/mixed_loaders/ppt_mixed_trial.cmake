norvane_module(ppt_mixed_trial
  MODULE community.document_loaders.mixed_loaders.ppt_mixed_trial
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ppt_mixed_trial.cpp
  DEPS norvane_ppt_loader_core text os dep::fmt)

norvane_test(ppt_mixed_trial_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ppt_mixed_trial_test.cpp
  DEPS ppt_mixed_trial norvane_ppt_mixed_loader mixed_loaders_common_node)
