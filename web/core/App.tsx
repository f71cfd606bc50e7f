import { useEffect } from "react";
import { AppRoutes } from "./routes/AppRoutes";
import { useAuthStore } from "./auth/store";

export function App() {
  useEffect(() => {
    void useAuthStore.getState().init();
  }, []);
  return <AppRoutes />;
}
