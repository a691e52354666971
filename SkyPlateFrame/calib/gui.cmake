# The calibration dialog and its confirmation box; the part that joins them to SkyPlateConfig.
add_library(SkyPlateCalibrationDialog STATIC DlgCalib.cpp DlgTBox.cpp)
target_link_libraries(SkyPlateCalibrationDialog PUBLIC SkyPlateCalibration SkyPlateConfigWindow)

add_library(SkyPlateCalibrationPart STATIC CalibrationPart.cpp)
target_link_libraries(SkyPlateCalibrationPart PUBLIC SkyPlateCalibrationDialog SkyPlateConfigMain)
skyplate_config_part(SkyPlateCalibrationPart skyplate::frame::calib::RegisterCalibration)
