import { toast } from "../toast/store";
import { isOutOfCredit, readEdgeError } from "./edge-error";

let reloadCredits: () => void = () => undefined;

/** The app layer hands in how the balance reloads after an out-of-credit answer. */
export function onOutOfCredit(reload: () => void): void {
  reloadCredits = reload;
}

/** Shows a failed function call as a toast; answers true for the out-of-credit case. Never fails. */
export async function toastEdgeError(error: unknown, title = "Something went wrong"): Promise<boolean> {
  const decoded = await readEdgeError(error);
  if (isOutOfCredit(decoded)) {
    toast.warning("Out of credit", "You're out of credits. Open Settings → Credits to top up.");
    reloadCredits();
    return true;
  }
  toast.error(title, decoded.message);
  return false;
}
