import { useCreditsStore } from "../../settings/credits-store";
import { toast } from "../toast/store";
import { isOutOfCredit, readEdgeError } from "./edge-error";

/** Shows a failed function call as a toast; answers true for the out-of-credit case. Never fails. */
export async function toastEdgeError(error: unknown, title = "Something went wrong"): Promise<boolean> {
  const decoded = await readEdgeError(error);
  if (isOutOfCredit(decoded)) {
    toast.warning("Out of credit", "You're out of credits. Open Settings → Credits to top up.");
    void useCreditsStore.getState().load();
    return true;
  }
  toast.error(title, decoded.message);
  return false;
}
