// The backend's finishing work of a completed meeting, on its own so that the
// meetings store and the finishing steps can both start it.
import { supabase } from "../../core/backend/client";

/** Starts the backend's finishing work of a completed meeting (its summary among it); failures are only logged. */
export function startFinalizeFunction(meetingId: string): Promise<void> {
  return supabase.functions.invoke("meeting-finalize", { body: { meeting_id: meetingId } }).then(
    ({ error }) => {
      if (error) console.warn("meeting-finalize failed", error);
    },
    (error: unknown) => console.warn("meeting-finalize failed", error),
  );
}
