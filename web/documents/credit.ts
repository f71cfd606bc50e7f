import { toast } from "../core/toast/store";
import { useCreditsStore } from "../shared/plans/credits-store";

/** The out-of-credit warning of a documents action, and a reload of the balance it names. */
export function warnOutOfCredit(description: string): void {
  toast.warning("Out of credit", description);
  void useCreditsStore.getState().load();
}
