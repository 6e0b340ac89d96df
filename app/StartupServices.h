#pragma once
// The calls start-up, the main window and the crash routine make into the
// device layer and the database managers. Each is one function so that the
// wiring to those subsystems lives in one place.

class HXMasterWindow;

namespace HxApp {

// Background services of start-up; none of them waits.
void startDeviceScan();  // asynchronous device search, 2000 ms budget
void startLdfLoading();  // LDF manager loads its saved file list once
void startDbcLoading();  // DBC manager loads its saved file list once

// First things the main window shows: one CAN view, then the modal device
// settings dialog (returns when the user has closed it).
void openStartupCanView(HXMasterWindow& window);
void runStartupDeviceDialog();

// Closes every open device and joins the workers; used by the crash routine.
void closeAllDevicesForCrash();

} // namespace HxApp
