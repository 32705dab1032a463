# The sweep's pictures: the phase diagram (drawn by QCustomPlot) and the contact sheet.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets PrintSupport)
find_package(QCustomPlotQt6 REQUIRED)

add_library(clipictures STATIC ${CMAKE_CURRENT_LIST_DIR}/SweepPictures.cpp)
target_include_directories(clipictures PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(clipictures PUBLIC Qt6::Gui Qt6::Widgets QCustomPlotQt6::QCustomPlotQt6)
