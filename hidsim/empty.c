/* Keeps the simulated device library non-empty until its sources exist. */
