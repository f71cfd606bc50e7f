// The launcher's store lives in the shared layer, so the areas under recording can open it too.
export { useRecordLauncherStore } from "../shared/meetings/record-launcher-store";
